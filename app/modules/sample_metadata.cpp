// One of the demo's four metadata modules (OSTREL_META_ID names which): it exports a
// function the game module needs when it loads.
#define OSTREL_META_CAT(a, b) a##b
#define OSTREL_META_FN(id) OSTREL_META_CAT(ostrel_sample_meta_, id)
#define OSTREL_META_STR2(x) #x
#define OSTREL_META_STR(x) OSTREL_META_STR2(x)

extern "C" __attribute__((visibility("default"))) const char* OSTREL_META_FN(OSTREL_META_ID)() {
  return OSTREL_META_STR(OSTREL_META_ID);
}
