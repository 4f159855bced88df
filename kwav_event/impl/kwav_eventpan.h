/* Surround pan: a pan position inside the unit circle around the listener
 * turned into gains for the eight speaker slots (front left, front right,
 * centre, low frequency, back left, back right, side left, side right), for
 * four speaker layouts: a constant-power pan between the two speakers that
 * enclose the angle, blended toward an even spread as the position nears the
 * centre. Also the two curve primitives the envelopes use. Pure computation
 * on constant tables. */
#ifndef KWAV_EVENTPAN_H
#define KWAV_EVENTPAN_H

namespace KWAV
{

/* Layouts: 0 five speakers and LFE, 1 seven and LFE, 2 and 3 the same
 * without the centre speaker. */
static const int SPEAKER_LAYOUT_COUNT = 4;

extern float gSpeakerAngles[SPEAKER_LAYOUT_COUNT][8];
extern const int gSpeakerPairCounts[SPEAKER_LAYOUT_COUNT];
extern const int gSpeakerCounts[SPEAKER_LAYOUT_COUNT];
extern const int gSpeakerPairs[SPEAKER_LAYOUT_COUNT][8][2];
extern const int gSpeakerPresent[SPEAKER_LAYOUT_COUNT][8];

/* x left (-1) to right (+1), y behind (-1) to ahead (+1); z is unused.
 * levels holds eight floats filled by the caller: slot 3 keeps its value. */
void calculateSpeakerLevelsFromPan(float x, float y, float z, int layout, float *levels);
/* r from 0 (centre) to 1 (edge); the angle (radians, 0 ahead, negative to
 * the left) is clamped to -pi..pi in the caller's variable. */
void calculateSpeakerLevels(float *r, float *angle, int layout, float *levels);
/* The slots enclosing the angle; 1 when it sits exactly on the left slot. */
int findSpeakerPair(int layout, float angle, int *left, int *right);
/* The cubic curve through four control points (x0, y0 .. x3, y3) at t. */
void evaluateBezier(float *out, const float *points, float t);
/* base to the power (scale t), plus offset. */
float evaluatePowerCurve(float base, float scale, float offset, float t);
void initSpeakerAngles();

} // namespace KWAV

#endif
