// The little vector and matrix arithmetic the renderer needs: left-handed view space
// (x right, y up, z into the screen), matrices stored column by column as GL reads them.
#pragma once

#include <cmath>

namespace duelrun::render {

struct Vec3 {
  float x = 0, y = 0, z = 0;
  Vec3() = default;
  Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator-() const { return {-x, -y, -z}; }
  Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vec3& operator+=(const Vec3& o) { return *this = *this + o; }
  float dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
  Vec3 cross(const Vec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  float length() const { return std::sqrt(dot(*this)); }
  Vec3 normalized() const {
    const float l = length();
    return l > 1e-12f ? *this / l : Vec3();
  }
};

struct Mat4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // m[column * 4 + row]

  float& at(int row, int column) { return m[column * 4 + row]; }
  float at(int row, int column) const { return m[column * 4 + row]; }

  Mat4 operator*(const Mat4& o) const {
    Mat4 r;
    for (int row = 0; row < 4; ++row)
      for (int column = 0; column < 4; ++column) {
        float s = 0;
        for (int k = 0; k < 4; ++k) s += at(row, k) * o.at(k, column);
        r.at(row, column) = s;
      }
    return r;
  }
  // The point `p` through the matrix: x, y, z and w.
  void apply(const Vec3& p, float out[4]) const {
    for (int row = 0; row < 4; ++row) out[row] = at(row, 0) * p.x + at(row, 1) * p.y + at(row, 2) * p.z + at(row, 3);
  }
  Vec3 transformPoint(const Vec3& p) const {
    float o[4];
    apply(p, o);
    return {o[0], o[1], o[2]};
  }

  // A camera at `eye` looking along `forward`: view space has x to the right of
  // `up` x `forward`, y up and z forward.
  static Mat4 lookAlong(const Vec3& eye, const Vec3& forward, const Vec3& up) {
    const Vec3 z = forward.normalized();
    const Vec3 x = up.cross(z).normalized();
    const Vec3 y = z.cross(x);
    Mat4 r;
    const Vec3 axes[3] = {x, y, z};
    for (int row = 0; row < 3; ++row) {
      r.at(row, 0) = axes[row].x;
      r.at(row, 1) = axes[row].y;
      r.at(row, 2) = axes[row].z;
      r.at(row, 3) = -axes[row].dot(eye);
    }
    return r;
  }
  // Perspective with a vertical field of view `fovY` (radians), to GL's clip space.
  static Mat4 perspective(float fovY, float aspect, float near, float far) {
    const float f = 1.0f / std::tan(fovY / 2);
    Mat4 r;
    r.at(0, 0) = f / aspect;
    r.at(1, 1) = f;
    r.at(2, 2) = (far + near) / (far - near);
    r.at(2, 3) = -2 * far * near / (far - near);
    r.at(3, 2) = 1;
    r.at(3, 3) = 0;
    return r;
  }
};

}  // namespace duelrun::render
