// Marks a text as a translation key that is translated where it is shown (the page, a notice)
// rather than where it is made. The key checker collects these as well as tr() calls.
#pragma once

#ifndef N_
#define N_(text) (text)
#endif
