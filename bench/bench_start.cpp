// A program that starts and ends at once, linked with the libraries the door
// is linked with. Every baseline runs it after its work (bench_run.h,
// RunForked), so that a baseline pays what any program a BBS starts pays, as
// the door does: the exec, the loading of its libraries and the exit.
int main() { return 0; }
