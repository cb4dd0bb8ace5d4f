// A module without the entry IniProc: the host must refuse it cleanly.
extern "C" int SomethingElse() { return 1; }
