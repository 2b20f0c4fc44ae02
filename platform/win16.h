// Everything the program and the toolkit may call of the platform.
#pragma once

#include "platform/dos/dos.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/pc/pc.h"
#include "platform/regdb/regdb.h"
#include "platform/user/user.h"
#include "platform/win16/types.h"
