/*
 * Hands the process's arguments and exit code straight to SchedulerMain.
 */
#include "scheduler_main.h"

int main(int argumentCount, char** arguments) { return ersm::SchedulerMain(argumentCount, arguments); }
