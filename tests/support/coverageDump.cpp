// The coverage build only: _exit and raise, wrapped at link time
// (--wrap), write the gcov counters before the process ends without its
// exit handlers.
extern "C" {

void __gcov_dump(void);
[[noreturn]] void __real__exit(int status);
int __real_raise(int signal);

[[noreturn]] void __wrap__exit(int status) {
    __gcov_dump();
    __real__exit(status);
}

int __wrap_raise(int signal) {
    __gcov_dump();
    return __real_raise(signal);
}

}  // extern "C"
