// The start-up tests' metadata module.
extern "C" __attribute__((visibility("default"))) const char* ostrel_launcher_test_meta_word() { return "hello"; }
