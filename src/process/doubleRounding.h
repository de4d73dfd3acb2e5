// The calculation and its standard functions count on doubles rounded to
// 53 bits at every operation, each operation on its own: the report's
// digits, the faults found from values and the exact sums and products of
// the power and the arc cosine all depend on it. So every source with
// floating-point arithmetic includes this header first, before any other,
// and its rules cover every function that follows in that source:
//
// - No contraction. A product fused with a sum (a * b + c as one fused
//   multiply-add) skips the product's rounding; compilers do it by default
//   on processors with FMA (GCC even across statements), whatever our own
//   build flags say. GCC ignores the standard FP_CONTRACT pragma, but obeys
//   its optimize pragma for fp-contract, function by function; Clang and
//   MSVC obey their own pragmas. Clang's -ffp-contract=fast is documented
//   to override every pragma and cannot be seen from the source: our build
//   never sets it.
// - No -ffast-math (or MSVC's /fp:fast), which lets the compiler reorder,
//   drop and fuse operations: refused.
// - No wider evaluation (the x87 unit of 32-bit x86): refused.
#pragma once

#include <cfloat>

#if defined(__FAST_MATH__) || defined(_M_FP_FAST)
#error "this build lets the compiler rewrite floating-point arithmetic (-ffast-math or /fp:fast); build without it"
#endif

#if FLT_EVAL_METHOD != 0
#error "doubles must be rounded to 53 bits at every operation, but this build evaluates them wider (FLT_EVAL_METHOD is not 0); on 32-bit x86 build with -msse2 -mfpmath=sse"
#endif

#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#elif defined(_MSC_VER)
#pragma fp_contract(off)
#endif
