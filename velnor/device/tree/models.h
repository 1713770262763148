#pragma once

// Every device model class. Each model is one small header that is almost all
// data: its device type and product id, the settings class and disk drivers
// it is assembled with, the options of its packetizer, encoder and decoder,
// its script addresses, its capability answers and its networks. Four
// intermediate bases (dravo.h, zelklirrbase.h, zelkselk2base.h, brisko4.h)
// hold what their models share; none of them is ever made by itself.

#include "velnor/device/tree/arvexhalden.h"
#include "velnor/device/tree/arvexkiro.h"
#include "velnor/device/tree/arvexkiro2.h"
#include "velnor/device/tree/arvexkiro3.h"
#include "velnor/device/tree/arvexkiro3flexray.h"
#include "velnor/device/tree/arvexkiro3t1slin.h"
#include "velnor/device/tree/arvexorrin.h"
#include "velnor/device/tree/arvexpim.h"
#include "velnor/device/tree/arvexvask2.h"
#include "velnor/device/tree/brisko3.h"
#include "velnor/device/tree/brisko41.h"
#include "velnor/device/tree/brisko42.h"
#include "velnor/device/tree/brisko42el.h"
#include "velnor/device/tree/brisko44.h"
#include "velnor/device/tree/brisko4industrial.h"
#include "velnor/device/tree/etherpell.h"
#include "velnor/device/tree/lumex.h"
#include "velnor/device/tree/teskobd2pro.h"
#include "velnor/device/tree/teskobd2sim.h"
#include "velnor/device/tree/zelka2b.h"
#include "velnor/device/tree/zelkdorvo.h"
#include "velnor/device/tree/zelkkallo.h"
#include "velnor/device/tree/zelklirr.h"
#include "velnor/device/tree/zelklirr2.h"
#include "velnor/device/tree/zelklirr3.h"
#include "velnor/device/tree/zelkmirra.h"
#include "velnor/device/tree/zelkmirra2.h"
#include "velnor/device/tree/zelkquarn.h"
#include "velnor/device/tree/zelkquarnxl.h"
#include "velnor/device/tree/zelkressa2.h"
#include "velnor/device/tree/zelkselk2.h"
#include "velnor/device/tree/zelkselk2zl.h"
#include "velnor/device/tree/zelkselk3.h"
#include "velnor/device/tree/zelkselkduo.h"
#include "velnor/device/tree/zelkselkmax.h"
#include "velnor/device/tree/zelkselkt1s.h"
#include "velnor/device/tree/zelktessel.h"
#include "velnor/device/tree/zelktolvan.h"
#include "velnor/device/tree/zelktolvan2.h"
#include "velnor/device/tree/zelkvinn.h"
