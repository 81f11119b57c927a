/* Bare playbin3 (hlsdemux2) on a live HLS stream, no code of the program: the faults the engine's
 * workarounds for hlsdemux2 stand for, on whatever GStreamer this is built against.
 *
 *   built with -DORVANE_BENCH=ON as build/bench_hlsdemux2_stress, or by hand:
 *   c++ -O1 -g -o hlsdemux2_stress hlsdemux2_stress.cpp $(pkg-config --cflags --libs gstreamer-1.0)
 *   hlsdemux2_stress stops URI N MIN_MS  - N pipelines, each brought to NULL MIN_MS to MIN_MS+50 ms
 *                                           after PAUSED was asked (DemuxerStartGuard)
 *   hlsdemux2_stress seeks URI N         - N flushing seeks to random places, 5-40 ms apart
 *   hlsdemux2_stress skips URI N         - N seeks 15 s back, 30 ms apart, as a held media key
 *
 * URI is a live playlist, e.g. the demo broadcaster's http://localhost:47600/dvr/orvane_7beat/main.m3u8.
 * A crash, or exit status 142 (a state change that hung for 20 s), is the finding; the results
 * are in docs/ARCHITECTURE.md. */
#include <gst/gst.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static GstElement *make(const char *uri) {
  GstElement *p = gst_element_factory_make("playbin3", NULL);
  g_object_set(p, "uri", uri, "flags", 2, NULL);
  g_object_set(p, "audio-sink", gst_element_factory_make("fakesink", NULL), NULL);
  g_object_set(p, "video-sink", gst_element_factory_make("fakesink", NULL), NULL);
  return p;
}

int main(int argc, char **argv) {
  gst_init(&argc, &argv);
  if (argc < 4 || (!strcmp(argv[1], "stops") && argc < 5)) {
    fprintf(stderr, "usage: %s stops|seeks|skips URI N [MIN_MS]\n", argv[0]);
    return 2;
  }
  const char *mode = argv[1], *uri = argv[2];
  int n = atoi(argv[3]);
  srand(1);
  if (!strcmp(mode, "stops")) {
    for (int i = 0; i < n; i++) {
      GstElement *p = make(uri);
      gst_element_set_state(p, GST_STATE_PAUSED);
      g_usleep((atoi(argv[4]) + rand() % 50) * 1000);
      alarm(20);
      gst_element_set_state(p, GST_STATE_NULL);
      alarm(0);
      gst_object_unref(p);
      if (i % 50 == 0) { printf("stop %d\n", i); fflush(stdout); }
    }
    printf("stops done: %d\n", n);
    return 0;
  }
  GstElement *p = make(uri);
  gst_element_set_state(p, GST_STATE_PLAYING);
  gst_element_get_state(p, NULL, NULL, 30 * GST_SECOND);
  g_usleep(3 * G_USEC_PER_SEC);
  for (int i = 0; i < n; i++) {
    GstQuery *q = gst_query_new_seeking(GST_FORMAT_TIME);
    gint64 start = -1, end = -1;
    if (gst_element_query(p, q)) gst_query_parse_seeking(q, NULL, NULL, &start, &end);
    gst_query_unref(q);
    if (start >= 0 && end > start) {
      gint64 target = start + (gint64)((double)rand() / RAND_MAX * (end - start - 2 * GST_SECOND));
      gint64 pos = -1;
      /* "skips": 15 s back from where it plays, as a held media key sends them. */
      if (!strcmp(mode, "skips") && gst_element_query_position(p, GST_FORMAT_TIME, &pos))
        target = pos - 15 * GST_SECOND > start ? pos - 15 * GST_SECOND : end - 20 * GST_SECOND;
      alarm(20);
      gst_element_seek_simple(p, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), target);
      alarm(0);
    }
    g_usleep((strcmp(mode, "skips") ? 5 + rand() % 35 : 30) * 1000);
    if (i % 100 == 0) { printf("seek %d range %.1f-%.1f\n", i, start / 1e9, end / 1e9); fflush(stdout); }
  }
  printf("seeks done: %d\n", n);
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(p);
  return 0;
}
