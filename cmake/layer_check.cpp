// The entry point of a layer's link check (see CMakeLists.txt): the layer's
// whole library is linked beside this, so every symbol it uses must come
// from the libraries the layer is allowed. It is built, never run.
int main() { return 0; }
