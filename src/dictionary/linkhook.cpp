/*
 * Holds the single instance of the link hooks, null until installed.
 */
#include "dictionary/linkhook.h"

DefineLinkHooks gDefineLinkHooks;
