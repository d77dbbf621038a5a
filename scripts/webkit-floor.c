// The floor under "start to first render" on this machine: the smallest WebKitGTK program (one
// window, one web view, a page of one word, painting on the CPU as the host does) from process
// start to its first frame. Whatever the host does, its first render cannot come sooner.
//
//   gcc -O2 scripts/webkit-floor.c -o /tmp/webkit-floor $(pkg-config --cflags --libs webkit2gtk-4.1)
//   xvfb-run -a bash -c 'T0=$(date +%s%3N) /tmp/webkit-floor'
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <webkit2/webkit2.h>

static double started;

static double since_start(void) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (double)now.tv_sec * 1e3 + (double)now.tv_nsec / 1e6 - started;
}

static void on_rendered(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
    (void)manager, (void)result, (void)data;
    printf("first frame %.0f ms\n", since_start());
    exit(0);
}

int main(int argc, char** argv) {
    const char* t0 = getenv("T0");
    if (!t0) {
        fprintf(stderr, "set T0 to the start time in epoch milliseconds\n");
        return 2;
    }
    started = atof(t0);
    printf("main %.0f ms\n", since_start());
    gtk_init(&argc, &argv);
    printf("gtk_init %.0f ms\n", since_start());
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "rendered");
    g_signal_connect(content, "script-message-received::rendered", G_CALLBACK(on_rendered), NULL);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
    WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL));
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_html(
        view,
        "<body>Vireo<script>requestAnimationFrame(() => setTimeout(() => "
        "webkit.messageHandlers.rendered.postMessage(1)))</script></body>",
        "about:blank");
    gtk_widget_show_all(window);
    printf("view built %.0f ms\n", since_start());
    gtk_main();
    return 0;
}
