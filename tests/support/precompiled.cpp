// Compiles the test programs' precompiled headers (see tests/CMakeLists.txt).
