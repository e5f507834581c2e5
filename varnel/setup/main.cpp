// varnel: registers a survey of GPS-placed laser scans.
int main() { return 0; }
