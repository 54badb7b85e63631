// A library that is no runtime's client library: it has neither the runtime's entry nor a version
// resource. The loader's tests place it where a client library is looked for.
extern "C" __declspec(dllexport) int not_a_runtime() { return 0; }
