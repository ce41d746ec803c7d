#include "calmora/gpu/GpuPrograms.h"

namespace calmora::gpu {

// The value, a quarter of pi, does not matter: GpuEngine only checks that the source compiles and
// links.
const char* const kArcTangentProbe = R"(
void main()
{
    gl_FragColor = vec4(atan(1.0, 1.0));
}
)";

namespace {

// GLSL wants #extension ahead of other code, so this piece has to come first in the assembled
// source.
const char* const kEigenvalueUniforms = R"(#extension GL_ARB_texture_rectangle : require
uniform sampler2DRect G;
uniform float power1;
uniform float power2;
)";

// Has the same signature as the replacement below, so the body calls atan2 without knowing which
// one it got.
const char* const kDriverArcTangent = R"(
float atan2(float y, float x)
{
    return atan(y, x);
}
)";

// Exact only at multiples of 45 degrees.
const char* const kReplacementArcTangent = R"(
float atan2(float y, float x)
{
    float c1 = 3.14159265358 / 4.0;
    float c2 = 3.0 * c1;
    float ay = abs(y);
    float angle;
    if (x >= 0.0) {
        float r = (x - ay) / (ay + x);
        angle = c1 - c1 * r;
    } else {
        float r = (x + ay) / (ay - x);
        angle = c2 - c1 * r;
    }
    return y < 0.0 ? -angle : angle;
}
)";

// The eigenvector of l is (b, l - a), turned into a unit vector through its angle. Example: m =
// (3, 0, 1) gives e = 4, f = 2, l1 = 1, l2 = 3, hence v = (1, 0) and u = (0, -1). The output is
// then (5^-power2, 0, 5^-power1). The sign of u and v has no effect, as only products of their
// components are used.
const char* const kEigenvalueBody = R"(
// The arc tangent of (0, 0) is not defined.
float safe_atan2(float y, float x)
{
    if (abs(y) < 0.0001 && abs(x) < 0.0001)
        return 0.0;
    return atan2(y, x);
}

// Eigenvalues l1 <= l2 of the symmetric matrix (m.x, m.y; m.y, m.z) and the directions u of l1's
// and v of l2's eigenvector.
void symmetric_eigen(vec4 m, out float l1, out float l2, out vec2 u, out vec2 v)
{
    float a = m.x;
    float b = m.y;
    float c = m.y;
    float d = m.z;
    float e = a + d;
    // Nearly equal eigenvalues can round the discriminant below 0.
    float f = sqrt(max(e * e - 4.0 * (a * d - b * c), 0.0));
    l1 = 0.5 * (e - f);
    l2 = 0.5 * (e + f);
    float theta1 = safe_atan2(l2 - a, b);
    float theta2 = safe_atan2(l1 - a, b);
    u = vec2(cos(theta2), sin(theta2));
    v = vec2(cos(theta1), sin(theta1));
}

void main()
{
    float l1;
    float l2;
    vec2 u;
    vec2 v;
    symmetric_eigen(texture2DRect(G, gl_TexCoord[0].xy), l1, l2, u, v);
    float n1 = pow(1.0 + l1 + l2, -power1);
    float n2 = pow(1.0 + l1 + l2, -power2);
    gl_FragColor = vec4(n1 * u.x * u.x + n2 * v.x * v.x, n1 * u.x * u.y + n2 * v.x * v.y,
                        n1 * u.y * u.y + n2 * v.y * v.y, 0.0);
}
)";

} // namespace

// The arc tangent must precede the body that calls it. The replacement gives a quarter of pi for
// (y, x) = (1, 1), where r is 0, and half of pi for (1, 0), where r is -1. Its divisor is 0 only
// when both arguments are 0, a case safe_atan2 catches first.
std::string EigenvalueProgramSource(bool workaround)
{
    std::string source = kEigenvalueUniforms;
    source += workaround ? kReplacementArcTangent : kDriverArcTangent;
    source += kEigenvalueBody;
    return source;
}

// Multiplies the tensor by the direction and stores the product's length in x and a step of length
// dl along it in y and z. For s = (3, 4, 0), direction (1, 0) and dl = 0.8 that is about (5, 0.48,
// 0.64). The small constant keeps the division defined where the product is zero.
const char* const kPrepProgram = R"(#extension GL_ARB_texture_rectangle : require
uniform sampler2DRect source;
uniform float vx;
uniform float vy;
uniform float dl;

void main()
{
    vec4 s = texture2DRect(source, gl_TexCoord[0].xy);
    float u = s.x * vx + s.y * vy;
    float v = s.y * vx + s.z * vy;
    float n = sqrt(u * u + v * v) + 0.00001;
    gl_FragColor = vec4(n, u * dl / n, v * dl / n, 0.0);
}
)";

// Walks from the pixel along W and averages the image with Gaussian weights, or equal ones with
// fast_approx. With n = 1, sqrt2amplitude = 5, gauss_prec = 2 and dl = 0.8 the curve is 10 long
// and takes 13 samples, at l = 0 to 9.6. A step pointing against the previous one is reversed,
// because the tensor field has no sign. In an image 100 wide the last pixel centre, 99.5, just
// passes the bounds test.
const char* const kMainProgram = R"(#extension GL_ARB_texture_rectangle : require
uniform sampler2DRect W;
uniform sampler2DRect source_image;
uniform float sqrt2amplitude;
uniform float dl;
uniform float gauss_prec;
uniform bool fast_approx;
uniform bool alt_amplitude;
uniform vec2 dimensions;

void main()
{
    vec2 p = gl_TexCoord[0].xy;
    float n = min(texture2DRect(W, p).x, 2.0);
    float fsigma = n * sqrt2amplitude;
    float len = gauss_prec * fsigma;
    float S = 0.0;
    float l = 0.0;
    vec2 previous = vec2(0.0);
    vec4 total = vec4(0.0);
    // At most 32 samples (kMainProgramSamples): a fragment that runs too long can be aborted by
    // the driver.
    for (int count = 0; count < 32; ++count) {
        if (!(l <= len))
            break;
        // The first sample weighs 1 also when fsigma is 0.
        float coef = 1.0;
        if (!fast_approx && l > 0.0)
            coef = exp(-l * l * (1.0 / (2.0 * fsigma * fsigma)));
        // Written so that a position that is not a number ends the curve too.
        if (p.x >= 0.0 && p.y >= 0.0 && p.x + 0.5 <= dimensions.x && p.y + 0.5 <= dimensions.y) {
            total += coef * texture2DRect(source_image, p);
            S += coef;
        } else {
            break;
        }
        vec4 w = texture2DRect(W, p);
        if (previous.x * w.y + previous.y * w.z < 0.0)
            w.yz = -w.yz;
        if (alt_amplitude)
            l += dl * n / w.x;
        else
            l += dl;
        p += w.yz;
        previous = w.yz;
    }
    // A curve that took no sample leaves its pixel as it was.
    if (S > 0.0)
        gl_FragColor = total / S;
    else
        gl_FragColor = texture2DRect(source_image, gl_TexCoord[0].xy);
}
)";

// Scales all four channels, the fourth included.
const char* const kMultProgram = R"(#extension GL_ARB_texture_rectangle : require
uniform sampler2DRect source;
uniform float c;

void main()
{
    gl_FragColor = texture2DRect(source, gl_TexCoord[0].xy) * c;
}
)";

} // namespace calmora::gpu
