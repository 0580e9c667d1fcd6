// The dependency of SearchOuter, beside it in a folder the standard search does not look in.
extern "C" __declspec(dllexport) int QvSearchInnerAnswer() { return 42; }
