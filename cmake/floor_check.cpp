// A program that calls nothing: linked with one floor whole, it shows that every call the floor
// makes is answered by the floors beneath it.
int main() { return 0; }
