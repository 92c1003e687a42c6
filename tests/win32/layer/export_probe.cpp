// A DLL that exports one __stdcall function under the three names a
// __stdcall export may carry (see export_probe.def).
extern "C" int __stdcall Probe(int a, int b) { return a + b; }
