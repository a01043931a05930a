/* The yardstick of the dispatchd benchmark: the least a UDP request/reply
 * server can do on the loopback address. Binds 127.0.0.1:PORT and sends
 * every datagram straight back to its sender. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: udp_echo_server PORT\n");
        return 2;
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)atoi(argv[1]));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, (struct sockaddr*)&address, sizeof address) != 0) {
        perror("udp_echo_server");
        return 1;
    }
    char buffer[65536];
    for (;;) {
        struct sockaddr_in from;
        socklen_t length = sizeof from;
        ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, (struct sockaddr*)&from, &length);
        if (n >= 0)
            sendto(fd, buffer, (size_t)n, 0, (struct sockaddr*)&from, length);
    }
}
