/* The smallest Windows program and library the version tests read. */
int main(void) { return 0; }
