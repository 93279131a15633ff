// The web engine is a library built without the address sanitizer, and two of the sanitizer's
// checks cannot hold over it in this test program, which alone loads it:
// - its own code frees some objects with a size other than the one they were made with (its
//   allocator does not care), and the sanitizer would stop the program at the first of those;
// - its code runs without frame pointers, so the leak checker sees what it keeps for the whole
//   process with stacks cut short, which no suppression can name.
// Every other check stays on, ours included; the page logic these views run on is leak-checked in
// the audio tests and the fuzz replays.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

extern "C" int __lsan_is_turned_off() { return 1; }
