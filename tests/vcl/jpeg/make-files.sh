#!/usr/bin/env bash
# Remakes the JPEG decoder's test files from a 37 x 21 piece of the logo (odd sizes, so the last
# MCUs are partial) and their reference decodes: ImageMagick's, with fancy upsampling off so that
# chroma is repeated over the pixels it covers, as our decoder does. restart.jpg (s420's
# coefficients with a restart marker after every MCU) and arithmetic.jpg need jpegtran
# (Debian's libjpeg-turbo-progs), a lossless transcoder. The logo's reference is made by
# scripts/make-artwork.sh.
set -euo pipefail
cd "$(dirname "$0")"
piece=(convert ../../../launcher/logo.jpg -crop 37x21+120+30 +repage -quality 90 -strip)
"${piece[@]}" -sampling-factor 4:4:4 s444.jpg
"${piece[@]}" -sampling-factor 4:2:2 s422.jpg
"${piece[@]}" -sampling-factor 4:2:0 s420.jpg
"${piece[@]}" -colorspace Gray gray.jpg
"${piece[@]}" -interlace JPEG progressive.jpg
"${piece[@]}" -colorspace CMYK cmyk.jpg
jpegtran -restart 1B -outfile restart.jpg s420.jpg
jpegtran -arithmetic -outfile arithmetic.jpg s420.jpg
for f in s444 s422 s420 gray; do
  convert -define jpeg:fancy-upsampling=off "$f.jpg" "rgb:$f.rgb"
done
