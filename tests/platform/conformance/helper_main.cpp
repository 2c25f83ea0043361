#include "helper_program.h"

int main(int argumentCount, char** arguments) { return conformance::HelperMain(argumentCount, arguments); }
