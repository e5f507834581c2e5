// quendle: converts 32-byte binary XYZ records into BOV point files.
int main() { return 0; }
