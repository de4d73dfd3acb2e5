// Windows test programs: files opened without a mode letter are binary.
// GoogleTest reads what a death test wrote to standard error back from a
// file opened that way; in the C runtime's default text mode every CR LF
// of a failure report would come back as LF.
#include <fcntl.h>
#include <stdlib.h>

namespace {

int binaryByDefault() {
#if defined(_MSC_VER)
    _set_fmode(_O_BINARY);
#else
    _fmode = _O_BINARY;
#endif
    return 0;
}

[[maybe_unused]] const int binary = binaryByDefault();

}  // namespace
