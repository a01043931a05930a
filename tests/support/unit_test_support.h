// Everything a test of the unit needs, in one include.
#pragma once

#include "datagrams.h"
#include "logs.h"
#include "programs.h"
#include "records.h"
#include "unit_files.h"
#include "waiting.h"
