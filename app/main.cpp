#include "app/Startup.h"

int main(int argc, char** argv) { return runUpdaterApplication(argc, argv, updaterIdentifier); }
