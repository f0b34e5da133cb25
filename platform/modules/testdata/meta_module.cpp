// A supplementary metadata module: exports one function the game module needs at load time.
extern "C" __attribute__((visibility("default"))) int ostrel_test_meta_step() { return 7; }
