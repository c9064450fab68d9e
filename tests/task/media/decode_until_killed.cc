// Decodes one file and prints nothing: the subject of the test that kills a decoding program.
#include "task/media/media_decode.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto audio = brevo::task::decode_media_to_pcm(argv[1], {});
  return audio ? 0 : 1;
}
