"""What the write tests of vura-server share: a fresh shop, its products, a day's movements
and a new write key, against the server a test module runs."""
import secrets
import unittest
import uuid

from test_contract import product


def key():
    return str(uuid.uuid4())


class ShopCase(unittest.TestCase):
    DAY = "2024-09-17"

    def server(self):
        """The running server of the test module."""
        raise NotImplementedError

    def new_user(self, prefix):
        name = f"{prefix}_{secrets.token_hex(4)}"
        uid, token, _ = self.server().register(name, "Pw-" + secrets.token_hex(6))
        return uid, token

    def add_product(self, uid, token, **over):
        st, j, _ = self.server().post("/api/Urun/UrunEkle", product(uid, **over), token=token)
        self.assertEqual(st, 200, j)
        return j["sonUrunId"]

    def movements(self, uid, token, day=DAY):
        st, j, _ = self.server().get("/api/Hareket/IkiTarihArasiHareketlerList",
                                     {"kullaniciId": uid, "ilktarih": day, "sontarih": day}, token=token)
        self.assertEqual(st, 200, j)
        return j["hareketList"]
