// A tiny library that the OS-layer tests load at run time.
extern "C" int kwav_test_answer() { return 42; }
