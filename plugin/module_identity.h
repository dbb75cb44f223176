// The module's name, version and texts. Plain macros, because the version
// resource compiler reads this file as well as the C++ compiler.
#pragma once

#define OPX_MODULE_FILE_NAME "opxdec.kpi"
#define OPX_MODULE_DESCRIPTION "Ombrin PCM decoder plugin for KbMedia Player"
#define OPX_MODULE_COPYRIGHT "Copyright (C) the opxdec developers"
// 2.60: the record carries it as 260, the version resource as 2,60,0,0.
#define OPX_MODULE_VERSION_MAJOR 2
#define OPX_MODULE_VERSION_MINOR 60
#define OPX_MODULE_VERSION_TEXT "2.60"
