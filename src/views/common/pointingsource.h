#pragma once
// What the beam statistics and time statistics windows read from an open pointing window:
// the beam's position relative to the target, its radius and its angle. The pointing window's
// view implements it.
class CPointingSource {
public:
    virtual ~CPointingSource() = default;
    virtual float GetRelativePosition(int nAxis) = 0; // µm
    virtual float GetPointingRadius() = 0;            // µm
    virtual float GetPointingAngle() = 0;             // mrad
};
