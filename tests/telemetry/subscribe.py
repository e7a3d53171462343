#!/usr/bin/python3
"""Subscribes to TOPIC on the broker at 127.0.0.1:PORT with QoS 1 and prints
every message as one JSON line {"topic", "payload", "retain", "dup"}, and
each connection and granted subscription as {"connected"} and {"subscribed"}. A persistent
session under a fixed client id, reconnecting quickly, so that a broker
restart loses nothing addressed to it."""
import json
import sys

import paho.mqtt.client as mqtt


def main():
    port, topic, client_id = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    client = mqtt.Client(client_id=client_id, clean_session=False)
    client.reconnect_delay_set(min_delay=1, max_delay=1)

    def on_connect(c, userdata, flags, rc):
        c.subscribe(topic, qos=1)
        print(json.dumps({"connected": rc}), flush=True)

    def on_subscribe(c, userdata, mid, granted_qos):
        print(json.dumps({"subscribed": mid}), flush=True)

    def on_message(c, userdata, msg):
        print(json.dumps({"topic": msg.topic,
                          "payload": msg.payload.decode("utf-8", "replace"),
                          "retain": bool(msg.retain),
                          "dup": bool(msg.dup)}), flush=True)

    client.on_connect = on_connect
    client.on_subscribe = on_subscribe
    client.on_message = on_message
    client.connect("127.0.0.1", port, keepalive=10)
    client.loop_forever(retry_first_connection=True)


if __name__ == "__main__":
    main()
