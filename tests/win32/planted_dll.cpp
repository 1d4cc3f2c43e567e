// A library that a hardened program must not load by its bare name from its
// own directory.
extern "C" __declspec(dllexport) int QuorvexPlanted() { return 1; }
