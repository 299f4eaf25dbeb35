#pragma once
// The document the video window's tests run against: a small frame held bottom-up, a beam area,
// crosshair and energy ROI, and a record of what the window handed back.
#include "framework/windowtimers.h"
#include "framework/zelkdoc.h"

#include <cstdint>
#include <vector>

namespace livetest {

// A document with a small frame held bottom-up, as the document's buffers hold it.
class FakeDoc : public CZelkDoc {
public:
    int w = 16, h = 12;
    std::vector<std::uint16_t> pixels; // rows bottom-up
    RECT area{2, 3, 10, 9};
    bool areaOk = true;
    POINT cross{4, 2}; // relative to the beam area
    int mode = 0;
    bool acceptMode = true;
    int acqMode = 0;
    bool m2 = false;
    int profileType = 0;
    bool flatTop = false;
    RECT roi{0, 0, 8, 6};
    int roiShape = 0;
    bool elliptic = false;
    std::vector<POINT> setCross; // positions handed over by crosshair drags
    float setAngles[2] = {0, 0};
    std::vector<RECT> setAreas; // rectangles handed to SetBeamAreaRect
    std::vector<RECT> setRois;  // and to SetEnergyRoi, with their shapes
    std::vector<int> setRoiShapes;
    int autoTrackOffs = 0;
    std::uint16_t maxCount = 4095;

    FakeDoc() { Resize(w, h); }
    void Resize(int width, int height) {
        w = width;
        h = height;
        pixels.assign(std::size_t(w) * h, 0);
    }
    void OnCollectTick() override {}
    std::intptr_t OnAcquisitionTick(std::uintptr_t, std::intptr_t) override { return 0; }
    void AutoFind() override {}
    std::uint16_t GetMaxCount() override { return maxCount; }
    bool GetEllipticAnalysis() override { return elliptic; }
    void SetAutoTracking(bool on) override {
        if (!on) ++autoTrackOffs;
    }
    bool SetBeamAreaRect(RECT* r) override {
        setAreas.push_back(*r);
        if (r->left < 0 || r->top < 0 || r->right > w || r->bottom > h) return false;
        area = *r;
        return true;
    }
    bool SetEnergyRoi(RECT* r, int shape) override {
        setRois.push_back(*r);
        setRoiShapes.push_back(shape);
        roi = *r;
        roiShape = shape;
        return true;
    }
    int* GetFrameSize(int* s) override {
        s[0] = w;
        s[1] = h;
        return s;
    }
    // `row` counts display rows from the top.
    void Set(int row, int col, std::uint16_t v) { pixels[std::size_t(h - 1 - row) * w + col] = v; }
    std::uint16_t* GetPixelPtr(bool, int row, int col, std::uint16_t*) override {
        return &pixels[std::size_t(h - 1 - row) * w + col];
    }
    bool GetBeamAreaRect(RECT* r) override {
        *r = area;
        return areaOk;
    }
    bool GetCrossHairs(int* pMode, POINT* pPos, float* pAngles) override {
        if (pMode) *pMode = mode;
        if (pPos) *pPos = cross;
        if (pAngles) {
            pAngles[0] = 0.0f;
            pAngles[1] = 1.5707964f;
        }
        return true;
    }
    bool SetCrossHairs(int m, POINT* p, float* a) override {
        if (!acceptMode) return false;
        mode = m;
        if (p) setCross.push_back(*p);
        if (a) {
            setAngles[0] = a[0];
            setAngles[1] = a[1];
        }
        return true;
    }
    // Angle 0 is the horizontal line through the point, anything else the vertical one.
    int GetCrossHairEndPoints(POINT* a, POINT* b, int x, int y, int width, int height, float angle) override {
        if (angle == 0.0f) {
            *a = {0, y};
            *b = {width - 1, y};
        } else {
            *a = {x, 0};
            *b = {x, height - 1};
        }
        return 1;
    }
    int GetAcquisitionMode() override { return acqMode; }
    bool GetRuduRovpagationAnalysis() override { return m2; }
    int GetProfileType() override { return profileType; }
    bool IsFlatTopAnalysis() override { return flatTop; }
    bool GetEnergyRoi(RECT* r, int* shape) override {
        *r = roi;
        *shape = roiShape;
        return true;
    }
    std::uint16_t GetPixelValue(int x, int y) override { return static_cast<std::uint16_t>(100 * y + x); }
    float GetPixelSizeUm(int axis) override { return axis == 0 ? 4.65f : 2.5f; }
};

// Message boxes hold the document's updates on a main-window timer.
struct NoTimers : CWindowTimers {
    NoTimers() { SetMain(this); }
    ~NoTimers() override { SetMain(nullptr); }
    bool SetTimer(unsigned, unsigned) override { return true; }
    void KillTimer(unsigned) override {}
};

} // namespace livetest
