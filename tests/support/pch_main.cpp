// The program that owns the test programs' precompiled headers (tests/CMakeLists.txt); never run.
int main() { return 0; }
