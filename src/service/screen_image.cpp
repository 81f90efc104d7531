/*
 * Takes a raw display capture to a JPEG data URL. The steps run in order: row padding is squeezed
 * out, a size within the limits is chosen, the picture is resampled only if that size differs,
 * then it is encoded and written as base64 text. The encoder relies on tightly packed four-byte
 * pixels and checks the buffer's length before it reads any. A step that fails ends the chain, and
 * its error goes back to the caller.
 */
#include "service/screen_image.hpp"

#include <jpeglib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/encoding.hpp"
#include "core/handle.hpp"

namespace dorv::service {

static_assert(std::endian::native == std::endian::little, "pixel layouts assume a little-endian host");

Result<ShotImage> pack_capture(platform::RawCapture raw) {
  const std::size_t row_bytes = std::size_t{raw.width} * 4;
  if (raw.bytes_per_row < row_bytes) return fail("Captured rows are narrower than the image");
  // A stride of zero gets this far only with a width of zero; it counts as no rows, which avoids a
  // division by zero.
  const std::size_t rows = raw.bytes_per_row == 0 ? 0 : raw.data.size() / raw.bytes_per_row;
  if (rows < raw.height) return fail(kBufferTooSmall);
  // Rows move forward in ascending order, so a target never covers a row still to be moved. At
  // width 100 with 448 bytes per row, row 2 moves from offset 896 to 800. Source and target may
  // overlap, hence memmove.
  if (raw.bytes_per_row != row_bytes)
    for (std::size_t y = 1; y < raw.height; ++y)
      std::memmove(raw.data.data() + y * row_bytes, raw.data.data() + y * raw.bytes_per_row, row_bytes);
  raw.data.resize(row_bytes * raw.height);
  return ShotImage{raw.width, raw.height, std::move(raw.data)};
}

ImageSize fitted_size(std::uint32_t width, std::uint32_t height) {
  // The tighter side sets one scale for both. For 2880 x 1800 the ratios are about 0.486 and 0.5,
  // so the result is 1400 x 875; the 1.0 keeps small pictures as they are.
  const double s = std::min({double(kMaxShotWidth) / width, double(kMaxShotHeight) / height, 1.0});
  if (!(s < 1.0)) return {width, height};
  // A very flat picture could round to nothing: 10000 x 2 scales by 0.14, and the height of 0.28
  // is raised to 1.
  auto side = [s](std::uint32_t v) { return std::max(static_cast<std::uint32_t>(std::round(v * s)), std::uint32_t{1}); };
  return {side(width), side(height)};
}

namespace {

struct JpegJob {
  const ShotImage* image = nullptr;
  int quality = 0;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {};
};

// mgr has to stay the first member: libjpeg hands back a pointer to it, and on_jpeg_error casts
// that to the whole struct.
struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  JpegJob* job;
};

// libjpeg's own handler ends the process; ours goes back to the caller with the message.
[[noreturn]] void on_jpeg_error(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->job->message);
  std::longjmp(errors->jump, 1);
}

void ignore_jpeg_message(j_common_ptr) {}

// Kept free of C++ objects with destructors: the error path leaves it by longjmp. Everything
// that must survive the jump lives in *job, outside this frame.
bool run_jpeg(JpegJob* job) {
  jpeg_compress_struct cinfo;
  JpegErrors errors;
  errors.job = job;
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = on_jpeg_error;
  errors.mgr.output_message = ignore_jpeg_message;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &job->buffer, &job->size);
  cinfo.image_width = job->image->width;
  cinfo.image_height = job->image->height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  // The defaults depend on in_color_space, so that is set before; they also overwrite quality and
  // sampling factors, so those are set after.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, job->quality, TRUE);
  for (int i = 0; i < cinfo.num_components; ++i) {
    cinfo.comp_info[i].h_samp_factor = 1;
    cinfo.comp_info[i].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = std::size_t{job->image->width} * 4;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(job->image->pixels.data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_jpeg(const ShotImage& image, int quality) {
  // run_jpeg steps through the pixels by width * 4 with no bounds check of its own, so a short
  // buffer would be read past its end.
  if (image.pixels.size() != std::size_t{image.width} * image.height * 4)
    return fail("image buffer does not match its size");
  JpegJob job;
  job.image = &image;
  job.quality = quality;
  const bool done = run_jpeg(&job);
  Handle<unsigned char, ::free> buffer(job.buffer);  // the encoder's, also after a failure part-way
  std::vector<std::uint8_t> bytes;
  if (done) bytes.assign(buffer.get(), buffer.get() + job.size);
  if (!done) return fail(std::string("JPEG encoding failed: ") + job.message);
  return bytes;
}

std::string jpeg_data_url(const std::vector<std::uint8_t>& jpeg) {
  return "data:image/jpeg;base64," + base64_encode(jpeg);
}

Result<std::string> screenshot_data_url(platform::RawCapture raw) {
  ShotImage image = TRY(pack_capture(std::move(raw)));
  const ImageSize size = fitted_size(image.width, image.height);
  if (size != ImageSize{image.width, image.height}) image = TRY(resample_lanczos3(image, size));
  const auto jpeg = TRY(encode_jpeg(image, kShotJpegQuality));
  return jpeg_data_url(jpeg);
}

}  // namespace dorv::service
