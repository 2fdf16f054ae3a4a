-- The product list of productgrid, productgrid-lite and pricegrid: the
-- layout their saves create (pricegrid reads and saves it without flag).
CREATE TABLE test (id INT, product CHAR(50), price INT, flag BOOL);
INSERT INTO test VALUES (1, 'Pen', 5, 1), (2, 'Ink', 3, 0), (3, 'Pad', 12, 0), (4, 'Ruler', 2, 1), (5, 'Crème brûlée', 7, 0);
