#pragma once
// The camera's raw exposure unit: one raw step is 0.02 ms. Records, the camera kit, the
// simulated camera and every text that shows an exposure convert with this one factor.
inline constexpr double kExposureMsPerRaw = 0.02;
