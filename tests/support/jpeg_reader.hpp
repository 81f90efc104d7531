/*
 * Turns a base64 JPEG data URL, or plain JPEG bytes, into RGB pixels through libjpeg. The URL form
 * strips the prefix, decodes the base64 and hands the bytes on; one helper then makes all the
 * libjpeg calls. A wrong prefix, bad base64 or a fatal libjpeg error comes back as nullopt.
 */
#pragma once
// Decodes the screenshots the tests receive: data URL -> JPEG -> RGB pixels.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/encoding.hpp"

namespace dorv::testing {

struct DecodedJpeg {
  unsigned width = 0;
  unsigned height = 0;
  int components = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3
  struct Rgb {
    int r, g, b;
  };
  Rgb at(unsigned x, unsigned y) const {
    const auto* p = &rgb[(std::size_t{y} * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

namespace detail {
// mgr must stay first: libjpeg keeps only a pointer to it, and the exit handler casts that back to
// the whole struct to reach jump.
struct ReaderErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
// Replaces libjpeg's default handler, which ends the process. An error_exit must not return, so it
// jumps out.
[[noreturn]] inline void reader_error_exit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ReaderErrors*>(cinfo->err)->jump, 1);
}
// Works on objects the caller owns and keeps no local with a destructor, because longjmp would
// skip it.
inline bool read_jpeg_into(const std::vector<std::uint8_t>* bytes, DecodedJpeg* out, int* sampling) {
  jpeg_decompress_struct cinfo;
  ReaderErrors errors;
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = reader_error_exit;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes->data(), bytes->size());
  jpeg_read_header(&cinfo, TRUE);
  *sampling = cinfo.comp_info[0].h_samp_factor * 10 + cinfo.comp_info[0].v_samp_factor;
  // Set after the header is read, which fills in a default, and before decompression starts, which
  // fixes the output format.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out->width = cinfo.output_width;
  out->height = cinfo.output_height;
  // The file's own count, 1 for a greyscale JPEG, although rgb holds three values per pixel.
  out->components = cinfo.num_components;
  out->rgb.resize(std::size_t{out->width} * out->height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->rgb.data() + std::size_t{cinfo.output_scanline} * out->width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}
}  // namespace detail

// The luma sampling factors (h * 10 + v) land in *sampling when given: 11 means no subsampling.
inline std::optional<DecodedJpeg> decode_jpeg(const std::vector<std::uint8_t>& bytes, int* sampling = nullptr) {
  DecodedJpeg out;
  int factors = 0;
  if (!detail::read_jpeg_into(&bytes, &out, &factors)) return std::nullopt;
  if (sampling) *sampling = factors;
  return out;
}

inline constexpr std::string_view kJpegDataUrlPrefix = "data:image/jpeg;base64,";

inline std::optional<DecodedJpeg> decode_jpeg_data_url(std::string_view url, int* sampling = nullptr) {
  if (url.substr(0, kJpegDataUrlPrefix.size()) != kJpegDataUrlPrefix) return std::nullopt;
  auto bytes = base64_decode(url.substr(kJpegDataUrlPrefix.size()));
  if (!bytes) return std::nullopt;
  return decode_jpeg(*bytes, sampling);
}

}  // namespace dorv::testing
