#include "sdkrecords.h"
