/*
 * Only holds the name; locking is left to the derived classes.
 */
#include "threads/oxMutex.h"

oxMutex::oxMutex(const char* inName) : itsName(inName ? inName : "") {}

oxMutex::oxMutex(const std::string& inName) : itsName(inName) {}

oxMutex::~oxMutex() = default;
