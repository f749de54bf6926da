// Hints to the compiler about where code goes: what a call seldom needs
// is kept out of line, so that it does not crowd the code of every call,
// and what every call needs is inlined into its caller.
#pragma once

#if defined(__GNUC__)
// Out of line and laid apart from the common code. A flattened entry
// point does not inline such a function either, so that the registers and
// stack that its steps need are taken only when it runs.
#define KELVORAN_RARELY [[gnu::cold, gnu::noinline]]
#define KELVORAN_INLINED [[gnu::always_inline]] inline
#else
#define KELVORAN_RARELY
#define KELVORAN_INLINED inline
#endif
