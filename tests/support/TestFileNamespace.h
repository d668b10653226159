#pragma once
// Every test file's own code lives in a namespace named by ZORV_TEST_FILE, so that a test program
// can compile several files as one unit without their local helpers meeting: the unity build
// names it anew before each file; an ordinary build uses the one name below.
#ifndef ZORV_TEST_FILE
#define ZORV_TEST_FILE zorv_test_file
#endif
