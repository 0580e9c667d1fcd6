// A library that needs SearchInner, found only when the search starts in this library's folder.
extern "C" __declspec(dllimport) int QvSearchInnerAnswer();
extern "C" __declspec(dllexport) int QvSearchOuterAnswer() { return QvSearchInnerAnswer() + 1; }
