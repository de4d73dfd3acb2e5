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
//   MSVC obey their own pragmas. Clang's -ffp-contract=fast overrides every
//   pragma and cannot be seen from the source: CMakeLists.txt refuses a
//   Clang configuration whose flags still mark this header's arithmetic
//   for contraction (or for any other rewriting) after these pragmas.
//   (Where the power wants a fused multiply-add it asks for one by name,
//   as its own operation: powerPaths.h.)
// - No rewriting of the arithmetic: no reassociation, no reciprocals in
//   place of divisions, no zero whose sign is ignored, no NaN or infinity
//   assumed away. GCC says each of these in a macro, -ffast-math and
//   -Ofast all of them, and a build that sets any is refused; so is MSVC's
//   /fp:fast. (GCC's optimize pragma, below, also turns them off for each
//   function.) Clang sets only some of the macros; its precise
//   float_control, below, turns every one of these rewritings off again
//   for the code that follows (and CMakeLists.txt checks that it did).
// - No flush of subnormals to zero: a program linked with -ffast-math,
//   -Ofast or -funsafe-math-optimizations starts with crtfastmath.o, which
//   sets the processor to flush them. CMakeLists.txt refuses a
//   configuration whose link would include it.
// - No wider evaluation (the x87 unit of 32-bit x86): refused.
#pragma once

#include <cfloat>

#if defined(__FAST_MATH__) || defined(_M_FP_FAST)
#error "this build lets the compiler rewrite floating-point arithmetic (-ffast-math, -Ofast or /fp:fast); build without it"
#endif
#if defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__) || defined(__NO_SIGNED_ZEROS__)
#error "this build lets the compiler reassociate, take reciprocals or ignore the sign of zero (-funsafe-math-optimizations, -fassociative-math, -freciprocal-math or -fno-signed-zeros); build without it"
#endif
#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "this build lets the compiler assume that no value is a NaN or an infinity (-ffinite-math-only); build without it"
#endif

#if FLT_EVAL_METHOD != 0
#error "doubles must be rounded to 53 bits at every operation, but this build evaluates them wider (FLT_EVAL_METHOD is not 0); on 32-bit x86 build with -msse2 -mfpmath=sse"
#endif

#if defined(__clang__)
// Precise first: it turns reassociation, reciprocals, the sign of zero and
// finite-only math off, and sets contraction to "on", which the next line
// turns off.
#pragma float_control(precise, on)
#pragma clang fp reassociate(off)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
// Each function's options are the command line's again, with these: and
// GCC then applies an -fassociative-math that it had turned off for the
// file (without -fno-signed-zeros -fno-trapping-math, with no macro), so
// no-fast-math turns every rewriting off once more.
#pragma GCC optimize("fp-contract=off", "no-fast-math")
#elif defined(_MSC_VER)
#pragma fp_contract(off)
#endif
