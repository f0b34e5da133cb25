// A module that exports no type table.
extern "C" void ostrel_test_host_count(int step);
extern "C" __attribute__((visibility("default"))) void Main() { ostrel_test_host_count(1000); }
