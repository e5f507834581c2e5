// tarvik: converts scanner, text and OBJ files into BOV point files and back.
int main() { return 0; }
