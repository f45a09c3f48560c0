// The whole public interface of the support library.
#pragma once

#include "basalt/Array.h"
#include "basalt/FileStream.h"
#include "basalt/KeyCompareLess.h"
#include "basalt/Memory.h"
#include "basalt/String.h"
